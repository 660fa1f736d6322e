#pragma once
// What the plug-ins' exports ask of the platform: the services of the
// process-wide one, which they find already set up, as they find an operating
// system. The shipped Windows DLLs each answer this with the system's own
// calls of their plug-in; everything else links the default platform.

#include "platform/services.hpp"

namespace platform {

// The services of the process-wide platform, built at the first call.
Services default_services();

}  // namespace platform
