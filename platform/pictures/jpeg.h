// Kept for callers that include the short name.
#pragma once

#include "platform/pictures/jpeg_image.h"
