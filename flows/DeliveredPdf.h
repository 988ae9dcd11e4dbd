#pragma once

#include <QString>

class Master;

// Tells the driver where a flow's PDF now lies: the destination as an absolute path in the
// system's own form.
void reportDelivered(Master &master, const QString &destination);
