// Kept for callers that include the short name.
#pragma once

#include "platform/jpeg_image.h"
