// A nuvra: link that came from outside the program (a web page, another program's start), read
// before the user is asked whether to open it. Pure function, any thread.
#pragma once

#include <string_view>

#include "core/result.h"
#include "core/url/nuvra_uri.h"

namespace nuvra::launch {

// Parses the link (stream schemes only, no credential headers) and also refuses raw tcp://
// streams, which would let a page make the program connect to any host and port. The error
// text says why.
Result<url::StreamRequest> read_outside_link(std::string_view text);

}  // namespace nuvra::launch
