#pragma once

#include "core/Result.h"

#include <QString>

#include <functional>

// The PDF a run makes in the working folder and then delivers. It is written under a name marked
// as unfinished (output/UnfinishedPdf.h), which it keeps until it is delivered, so that a run
// killed at any step leaves only what the next holder of the folder recognises and removes, never
// a PDF that looks like one a person put there. Once written it also takes its working name, the
// first free numbered form of the PDF's name in the working folder (flows/Delivery.h:
// freeWorkingName; a file the operator keeps there is never touched), as a second link to the
// same file. A delivery takes the working name away first and then moves the marked one, so the
// working name never stands without its mark. A PDF that cannot be delivered stays in the working
// folder under its working name; whatever else is left of it goes with the object.
//
// On a file system without hard links the working name is the file itself, unmarked, from then on
// until the delivery.
class WorkingPdf {
public:
    // name: the PDF's name ("plates.pdf").
    explicit WorkingPdf(const QString &name);
    ~WorkingPdf();
    WorkingPdf(const WorkingPdf &) = delete;
    WorkingPdf &operator=(const WorkingPdf &) = delete;

    // Where the document is to be written: its marked name, relative to the working folder.
    QString writtenAs() const { return m_marked; }

    // Gives the written document its working name. Throws std::runtime_error ("Cannot create the
    // PDF file plates.pdf: a folder of that name is in the way") when it cannot.
    void takeWorkingName();
    // The working name, relative to the working folder; the marked one before takeWorkingName.
    QString workingName() const { return m_working.isEmpty() ? m_marked : m_working; }

    // Moves the PDF to destination, replacing a file there (flows/Delivery.h: moveReplacing).
    Status deliverReplacing(const QString &destination);
    // Moves the PDF into folder under name or its first free numbered form (moveToFreeName);
    // the path where it now lies.
    Result<QString> deliverToFreeName(const QString &folder, const QString &name);

    // After a failed delivery: the absolute path at which the PDF stays in the working folder;
    // empty when it could not be given its name back there (it is then removed).
    QString keptAt() const { return m_kept; }

private:
    // move(source, shownAs) delivers the file at source, which messages call shownAs.
    Result<QString> deliver(const std::function<Result<QString>(const QString &, const QString &)> &move);
    void keep();
    void removeWorkingName();

    QString m_name;
    QString m_marked;  // the marked name while the PDF has one
    QString m_working; // the working name while the PDF has one
    bool m_unmarked = false; // the working name is the only name (no hard links here)
    QString m_kept;
};
