#include "data/xlHandler.h"
