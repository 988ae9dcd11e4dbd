/*
 * Feeds label rows as escaped text to a separate writer program, which builds the workbook. Both
 * public writers go through one helper that blocks until the program ends and throws if it fails.
 * The row generator supplies matching input.
 */
#include "WorkbookWriter.h"

#include <QProcess>

#include <stdexcept>

namespace {

QString escaped(QString value)
{
    // Backslashes go first, otherwise those added for tabs and line breaks would be doubled too.
    return value.replace('\\', "\\\\").replace('\t', "\\t").replace('\n', "\\n");
}

void runWriter(const QString &path, const QVector<WrittenRow> &rows, const QString &sheetName,
               const QStringList &options)
{
    QByteArray input = sheetName.toUtf8() + '\n';
    for (const WrittenRow &row : rows) {
        QStringList values;
        for (const QString &v : row.values)
            values << escaped(v);
        input += values.join('\t').toUtf8() + '\n';
    }
    QProcess writer;
    writer.start(QStringLiteral(ORVELA_LABELBOOK_WRITER), options + QStringList{path});
    writer.write(input);
    // The program reads rows until end of input, so without this it would wait until the timeout.
    writer.closeWriteChannel();
    // A program that cannot start also ends up here, as waitForFinished then returns false.
    if (!writer.waitForFinished(60000) || writer.exitStatus() != QProcess::NormalExit || writer.exitCode() != 0)
        throw std::runtime_error("cannot write workbook " + path.toStdString() + ": "
                                 + writer.readAllStandardError().toStdString());
}

} // namespace

void writeLabelWorkbook(const QString &path, const QVector<WrittenRow> &rows, const QString &sheetName)
{
    runWriter(path, rows, sheetName, {});
}

void writeFilledDownWorkbook(const QString &path, const WrittenRow &row, int copies)
{
    runWriter(path, {row}, QStringLiteral("barcode_data"), {QStringLiteral("--filled-down"), QString::number(copies)});
}

QVector<WrittenRow> validRows(int n)
{
    QVector<WrittenRow> rows;
    for (int i = 0; i < n; ++i) {
        // Zero-padded to six digits: i = 12 gives 3A000012.
        const QString id = QStringLiteral("3A%1").arg(i, 6, 10, QLatin1Char('0'));
        const QString bottle = QStringLiteral("B7%1").arg(i, 6, 10, QLatin1Char('0'));
        rows.append({{id, QStringLiteral("001"), QStringLiteral("A"), QStringLiteral("XY"), bottle,
                      QStringLiteral("Y"), QStringLiteral("Row %1").arg(i + 1)}});
    }
    return rows;
}
