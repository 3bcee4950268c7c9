/* Writes the small ICC profiles the tests and the profile fuzzer use:
 *   TestCMYK.icc  an output profile of a plain subtractive ink model (each ink
 *                 removes its own primary, black removes all three), made from
 *                 sRGB, small enough to keep in the repository;
 *   the fuzz seeds of tests/fuzz/seeds/icc_profile/.
 * Build and run from the repository root:
 *   cc tests/data/icc/make_test_profiles.c -llcms2 -o /tmp/make_test_profiles && /tmp/make_test_profiles
 */
#include <lcms2.h>
#include <stdio.h>
#include <stdlib.h>

static cmsHTRANSFORM gToLab, gFromLab;

/* CMYK ink amounts to Lab through sRGB. */
static int InkToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  (void)cargo;
  double k = 1.0 - in[3] / 65535.0, rgb[3];
  for (int i = 0; i < 3; ++i) rgb[i] = (1.0 - in[i] / 65535.0) * k;
  cmsUInt16Number rgb16[3];
  for (int i = 0; i < 3; ++i) rgb16[i] = (cmsUInt16Number)(rgb[i] * 65535.0 + 0.5);
  cmsDoTransform(gToLab, rgb16, out, 1);
  return 1;
}

/* Lab to ink amounts: sRGB, then all the grey as black ink. */
static int LabToInk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  (void)cargo;
  cmsUInt16Number rgb16[3];
  cmsDoTransform(gFromLab, in, rgb16, 1);
  double rgb[3], max = 0;
  for (int i = 0; i < 3; ++i) {
    rgb[i] = rgb16[i] / 65535.0;
    if (rgb[i] > max) max = rgb[i];
  }
  out[3] = (cmsUInt16Number)((1.0 - max) * 65535.0 + 0.5);
  for (int i = 0; i < 3; ++i) out[i] = (cmsUInt16Number)((max > 0 ? 1.0 - rgb[i] / max : 0.0) * 65535.0 + 0.5);
  return 1;
}

static void Save(cmsHPROFILE p, const char* name) {
  if (!cmsSaveProfileToFile(p, name)) {
    fprintf(stderr, "cannot write %s\n", name);
    exit(1);
  }
}

static void AddText(cmsHPROFILE p, cmsTagSignature sig, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(NULL, 1);
  cmsMLUsetASCII(mlu, "en", "US", text);
  cmsWriteTag(p, sig, mlu);
  cmsMLUfree(mlu);
}

int main(void) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(NULL);
  gToLab = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  gFromLab = cmsCreateTransform(lab, TYPE_Lab_16, srgb, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);

  cmsHPROFILE cmyk = cmsCreateProfilePlaceholder(NULL);
  cmsSetProfileVersion(cmyk, 2.1);
  cmsSetDeviceClass(cmyk, cmsSigOutputClass);
  cmsSetColorSpace(cmyk, cmsSigCmykData);
  cmsSetPCS(cmyk, cmsSigLabData);
  AddText(cmyk, cmsSigProfileDescriptionTag, "Tarnowell test CMYK");
  AddText(cmyk, cmsSigCopyrightTag, "No copyright, use freely");
  cmsWriteTag(cmyk, cmsSigMediaWhitePointTag, cmsD50_XYZ());

  cmsPipeline* a2b = cmsPipelineAlloc(NULL, 4, 3);
  cmsStage* clutA = cmsStageAllocCLut16bit(NULL, 7, 4, 3, NULL);
  cmsStageSampleCLut16bit(clutA, InkToLab, NULL, 0);
  cmsPipelineInsertStage(a2b, cmsAT_END, clutA);
  cmsWriteTag(cmyk, cmsSigAToB0Tag, a2b);

  cmsPipeline* b2a = cmsPipelineAlloc(NULL, 3, 4);
  cmsStage* clutB = cmsStageAllocCLut16bit(NULL, 11, 3, 4, NULL);
  cmsStageSampleCLut16bit(clutB, LabToInk, NULL, 0);
  cmsPipelineInsertStage(b2a, cmsAT_END, clutB);
  cmsWriteTag(cmyk, cmsSigBToA0Tag, b2a);
  Save(cmyk, "tests/data/icc/TestCMYK.icc");
  Save(cmyk, "tests/fuzz/seeds/icc_profile/cmyk.icc");

  cmsSetProfileVersion(srgb, 2.1);
  Save(srgb, "tests/fuzz/seeds/icc_profile/srgb.icc");
  cmsToneCurve* gamma = cmsBuildGamma(NULL, 2.2);
  cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
  Save(grey, "tests/fuzz/seeds/icc_profile/grey.icc");
  Save(lab, "tests/fuzz/seeds/icc_profile/lab.icc");
  return 0;
}
