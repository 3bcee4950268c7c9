// Colour quantizer (work in progress: the shortcuts and both methods follow).
#include "raster/PxQuantizer.h"

namespace raster {

struct TPxQuantizer::TBoxSplit {};
struct TPxQuantizer::TNeuQuant {};
class TPxQuantizer::TExactColours {};

TPxQuantizer::TPxQuantizer(TPxBitmap& source, std::span<TRGB> palette, int32_t n)
    : fNCol(n), fSrcBmp(&source), fPaletteOut(palette) {}
TPxQuantizer::~TPxQuantizer() = default;
int32_t TPxQuantizer::ColorIndex(TRGB) const { return 0; }

}  // namespace raster
