#include "bin/settings.h"
