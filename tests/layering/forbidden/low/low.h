#pragma once
#include <vector>
#include "high/high.h"
#include <zlib.h>
