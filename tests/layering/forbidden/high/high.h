#pragma once
#include <string>
#include "low/low.h"
#include <zlib.h>
