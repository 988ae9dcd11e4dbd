#pragma once

#include "core/WorkingFiles.h"

#include <QByteArray>
#include <QString>

// Where a window of the program stood and how large it was, remembered in a section of its own
// of the settings file ("[Preview window]", key "geometry": the toolkit's saved geometry in
// Base64), beside the section "General", which it never touches.
class WindowGeometry {
public:
    explicit WindowGeometry(const QString &section,
                            const QString &fileName = WorkingFiles::settings());

    // The geometry last saved; empty when there is none or the file cannot be read.
    QByteArray load() const;

    // Saves geometry, rewriting only this section. Throws SettingsError when the file cannot be
    // written (or read: a file that cannot be read is never replaced).
    void save(const QByteArray &geometry) const;

private:
    QString m_section;
    QString m_fileName;
};
