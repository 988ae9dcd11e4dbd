#pragma once

#include "core/Result.h"

#include <QString>

class Master;

// Tells the driver where a flow's PDF now lies: the destination as an absolute path in the
// system's own form.
void reportDelivered(Master &master, const QString &destination);

// Tells the driver that a flow's PDF could not be moved into folder: the status line "Invalid
// selected folder!", then as its detail the folder, why, and where the PDF stays (keptAt, an
// absolute path in the working folder; empty when it could not be kept).
void reportNotDelivered(Master &master, const QString &folder, const Status &why, const QString &keptAt);
