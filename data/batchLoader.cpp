// The batch loader of BarcodeData: opens the workbook, reads it in the check's one pass
// (readLabelSheet), and reports each faulty or padded cell of the label columns.
#include "data/barcodeData.h"

#include "core/DrawnText.h"
#include "core/Master.h"
#include "core/TextMeasures.h"
#include "data/FindingTexts.h"
#include "data/SheetMessages.h"
#include "data/WorkbookCheck.h"
#include "data/xlsxSheet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace {

constexpr int SAMPLE_ID_LEN = labelField(LabelField::CellSampleId).maxLength;
constexpr int METHOD_ID_LEN = labelField(LabelField::CellMethodId).maxLength;
constexpr int OP_LEN = labelField(LabelField::CellOp).maxLength;
constexpr int CELL_USER_INFO_LEN = labelField(LabelField::CellUser).maxLength;
constexpr int BOTTLE_ID_LEN = labelField(LabelField::BotSampleId).maxLength;
constexpr int BOT_USER_INFO_LEN = labelField(LabelField::BotUser).maxLength;
constexpr int USER_INFO_LEN = labelField(LabelField::UserInfo).maxLength;

using TextMeasures::isAllDigits;
using TextMeasures::isAlphanumeric;
using TextMeasures::length;

void padWithZeros(QString &text, int width)
{
    text = TextMeasures::zeroPadded(text, width);
}

// Each rule returns the report kind for a cell's text, or nothing when the cell passes; a
// passing text may have been padded.
QString checkSampleId(QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("E");
    if (!isAlphanumeric(text))
        return QStringLiteral("F");
    if (length(text) > SAMPLE_ID_LEN)
        return QStringLiteral("M");
    if (length(text) < SAMPLE_ID_LEN) {
        padWithZeros(text, SAMPLE_ID_LEN);
        return QStringLiteral("S");
    }
    return {};
}

QString checkBottleId(QString &text)
{
    static_assert(BOTTLE_ID_LEN == SAMPLE_ID_LEN, "bottle and cell sample IDs share their rule");
    return checkSampleId(text);
}

QString checkMethodId(QString &text)
{
    if (!isAllDigits(text))
        return QStringLiteral("F");
    if (length(text) > METHOD_ID_LEN)
        return QStringLiteral("M");
    padWithZeros(text, METHOD_ID_LEN);
    return {};
}

QString checkOp(QString &text)
{
    if (length(text) > OP_LEN)
        return QStringLiteral("M");
    if (text.isEmpty()) {
        text = QStringLiteral("0");
        return QStringLiteral("S");
    }
    return isAlphanumeric(text) ? QString() : QStringLiteral("F");
}

QString checkCellUser(QString &text)
{
    if (length(text) > CELL_USER_INFO_LEN)
        return QStringLiteral("M");
    return text.isEmpty() || isAlphanumeric(text) ? QString() : QStringLiteral("F");
}

QString checkBottleUser(QString &text)
{
    return length(text) > BOT_USER_INFO_LEN ? QStringLiteral("M") : QString();
}

// An over-long user-information text is rejected, not cut: the label would not show it whole.
QString checkUserInfo(QString &text)
{
    return length(text) > USER_INFO_LEN ? QStringLiteral("M") : QString();
}

} // namespace

namespace {

QString columnFormatRule(int col, QString &text)
{
    switch (col) {
    case COL_CELL_SAMPLE: return checkSampleId(text);
    case COL_CELL_METHOD: return checkMethodId(text);
    case COL_CELL_OP: return checkOp(text);
    case COL_CELL_USER: return checkCellUser(text);
    case COL_BOTTLE_SAMPLE: return checkBottleId(text);
    case COL_BOTTLE_USER: return checkBottleUser(text);
    case COL_USER_INFO: return checkUserInfo(text);
    default: break;
    }
    throw std::invalid_argument("no label column " + std::to_string(col));
}

} // namespace

QString columnRule(int col, QString &text)
{
    // A character the label cannot draw is named before any other rule: a label would not show
    // the value as it is, whatever the column allows.
    if (DrawnText::firstFault(text))
        return QStringLiteral("U");
    return columnFormatRule(col, text);
}

std::pair<bool, QString> dataPreHandle(const CellValue &value)
{
    switch (value.kind) {
    case CellValue::Kind::Text:
        return {true, value.text};
    case CellValue::Kind::Integer:
        return {true, QString::number(value.integer)};
    case CellValue::Kind::Number: {
        if (!std::isfinite(value.number))
            return {false, QString()};
        // Truncated toward zero and written in full digits: 1e20 gives 21 digits, -0.5 gives "0".
        const double whole = std::trunc(value.number) + 0.0;
        char digits[400];
        const auto result = std::to_chars(digits, digits + sizeof digits, whole, std::chars_format::fixed, 0);
        return {true, QString::fromLatin1(digits, int(result.ptr - digits))};
    }
    case CellValue::Kind::Error:
        break;
    }
    return {false, QString()};
}

namespace {

void report(BarcodeData &record, int row, int col, const QString &kind, const QString &text)
{
    const QString message = record.reportDataValidity(row, col, kind, text);
    record.master->status_write(message, kind == QLatin1String("S") ? QStringLiteral("w") : QStringLiteral("e"));
}

// Reports the findings of one label column's cells in row order, each as a status line; the
// list receives the column's (possibly padded) texts. Returns whether the record is still valid.
bool takeColumn(BarcodeData &record, const SheetReading &reading, int col, QStringList &field)
{
    for (const WorkbookFinding &finding : reading.check.findings) {
        const QString kind = finding.column == col ? kindOfRule(finding.rule) : QString();
        if (!kind.isEmpty())
            report(record, finding.row - ROW_START - 1, col, kind, finding.value.value_or(QString()));
    }
    const LabelField labelField = *fieldOfColumn(col); // a label column
    field.clear();
    for (const LabelRow &row : reading.rows)
        field.append(row.values[labelField]);
    return record.isDataValid;
}

// Column H: an empty cell means no user-information text on the label.
void takeUserInfoColumn(BarcodeData &record, const SheetReading &reading)
{
    QStringList texts;
    takeColumn(record, reading, COL_USER_INFO, texts);
    record.user_info.clear();
    for (const LabelRow &row : reading.rows)
        record.user_info.append(row.userInfo());
}

// Opens the sheet and counts the labels; null when the load ends here.
std::shared_ptr<const xlsx::SheetTable> openAndCount(BarcodeData &record)
{
    Master &master = *record.master;
    if (!record.file_name || record.file_name->isEmpty() || record.sheet_name.isEmpty()) {
        master.status_write(QStringLiteral(" Please select file! "));
        record.isDataValid = false;
        return nullptr;
    }
    try {
        record.sheet_r = std::make_unique<ReadExcel>(*record.file_name, record.sheet_name);
    } catch (const std::exception &e) {
        master.status_write(QStringLiteral(" Exception ") + QString::fromUtf8(e.what()));
        record.isDataValid = false;
        return nullptr;
    }
    std::shared_ptr<const xlsx::SheetTable> table = record.sheet_r->loadedSheet();
    // What reading found beside the cells; an error (a text file's ragged row) ends the load.
    bool noteErrors = false;
    for (const bool errors : {false, true}) {
        for (const xlsx::SheetNote &note : table->notes()) {
            if (note.error == errors)
                master.status_write(QLatin1Char(' ') + note.message, errors ? QStringLiteral("e") : QStringLiteral("w"));
            noteErrors = noteErrors || note.error;
        }
    }
    if (noteErrors) {
        record.isDataValid = false;
        return nullptr;
    }
    record.row_number = table->rows();
    record.img_count = record.row_number - ROW_START;
    if (record.img_count > ROW_MAX_COUNT) {
        record.isDataValid = false;
        master.status_write(rowLimitMessage(), QStringLiteral("e"));
        return nullptr;
    }
    if (record.img_count <= 0) {
        record.isDataValid = false;
        master.status_write(noDataMessage(), QStringLiteral("e"));
        return nullptr;
    }
    return table;
}

} // namespace

QString BarcodeData::reportDataValidity(int row, int col, const QString &type, const QString &text)
{
    QString ending = QStringLiteral("unknown error, please check!");
    if (type == QLatin1String("U")) {
        ending = QStringLiteral("cannot be drawn: it holds ") + DrawnText::describe(DrawnText::firstFault(text))
                 + QLatin1Char('!');
    }
    if (type == QLatin1String("E"))
        ending = QStringLiteral("is empty!");
    else if (type == QLatin1String("M"))
        ending = QStringLiteral("has more bypes!");
    else if (type == QLatin1String("S"))
        ending = QStringLiteral("is auto-completed!");
    else if (type == QLatin1String("F"))
        ending = QStringLiteral("is invalid format!");
    if (type != QLatin1String("S"))
        isDataValid = false;
    return QStringLiteral("Row %1, Column %2 ").arg(row + ROW_START + 1).arg(col + 1) + ending;
}

void BarcodeData::checkValidity(const std::function<void(bool)> &sampleColumnsChecked)
{
    isDataValid = true;
    master->status_write(QStringLiteral(" Start to load file!"));
    const std::shared_ptr<const xlsx::SheetTable> table = openAndCount(*this);
    if (!table)
        return;
    const SheetReading reading = readLabelSheet({table, QString()});
    // The sample columns first; the first column with a fault ends the load.
    if (!takeColumn(*this, reading, COL_CELL_SAMPLE, cell_sample_id)
        || !takeColumn(*this, reading, COL_CELL_METHOD, cell_method_id)
        || !takeColumn(*this, reading, COL_CELL_OP, cell_op))
        return;
    const bool samplesValid = takeColumn(*this, reading, COL_BOTTLE_SAMPLE, bot_sample_id);
    if (samplesValid)
        master->status_write(QStringLiteral(" Load barcode data success!"));
    if (sampleColumnsChecked)
        sampleColumnsChecked(samplesValid);
    if (!samplesValid)
        return;
    if (!takeColumn(*this, reading, COL_CELL_USER, cell_user)
        || !takeColumn(*this, reading, COL_BOTTLE_USER, bot_user))
        return;
    takeUserInfoColumn(*this, reading);
}
