// The engine writes its outputs through the platform's output files: a temporary file
// beside the target, synced and renamed into place.
#pragma once

#include "platform/OutputFile.h"

namespace engine {

using platform::CopyToNewFile;
using platform::EOutputFileError;
using platform::ReserveTempFile;
using platform::SetOutputWriteLimitForTests;
using platform::TOutputFile;
using platform::WriteNewFile;

}  // namespace engine
