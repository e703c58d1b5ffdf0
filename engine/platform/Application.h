// The application object is device-specific; portable code includes it through this header.
#pragma once
#include "platform/linux/Application.h"
