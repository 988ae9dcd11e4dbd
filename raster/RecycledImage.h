#pragma once

#include <QImage>
#include <QSize>

// A new Grayscale8 image whose pixel memory, once the last copy of the image is released, is
// kept for the next image of the same size instead of being returned to the system. Pages are
// made and released hundreds of times per run; fresh memory would be faulted in page by page
// each time. Contents are undefined: every pixel must be written.
QImage recycledGreyImage(QSize size);
