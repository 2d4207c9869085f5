// Names the calling thread (Linux keeps the first 15 bytes).
#pragma once

#include <pthread.h>

#include <string>
#include <string_view>

namespace nuvra::video::internal {

inline void set_thread_name(std::string_view name) {
    const std::string kept(name.substr(0, 15));
    pthread_setname_np(pthread_self(), kept.c_str());
}

}  // namespace nuvra::video::internal
