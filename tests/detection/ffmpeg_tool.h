// The shared tool runner under the detection tests' names.
#pragma once

#include "support/run_tool.h"

namespace nuvra::detection::test {

using nuvra::test::read_bytes;
using nuvra::test::run_ffmpeg;
using nuvra::test::write_bytes;

}  // namespace nuvra::detection::test
