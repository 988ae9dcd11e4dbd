#include "render/barcodeImage.h"
