#pragma once

#include "core/LabelFields.h"
#include "data/LabelRow.h"
#include "data/xlHandler.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Master;

// Loader constants: header rows, the row limit and the seven label columns (zero-based).
inline constexpr int ROW_START = 2;
inline constexpr int ROW_MAX_COUNT = 500;
inline constexpr int COL_CELL_SAMPLE = labelField(LabelField::CellSampleId).column;
inline constexpr int COL_CELL_METHOD = labelField(LabelField::CellMethodId).column;
inline constexpr int COL_CELL_OP = labelField(LabelField::CellOp).column;
inline constexpr int COL_CELL_USER = labelField(LabelField::CellUser).column;
inline constexpr int COL_BOTTLE_SAMPLE = labelField(LabelField::BotSampleId).column;
inline constexpr int COL_BOTTLE_USER = labelField(LabelField::BotUser).column;
inline constexpr int COL_USER_INFO = labelField(LabelField::UserInfo).column;
// The order in which checkValidity checks the columns: the sample columns first.
inline constexpr std::array<int, kLabelFieldCount> kBatchColumnOrder{
    COL_CELL_SAMPLE, COL_CELL_METHOD, COL_CELL_OP, COL_BOTTLE_SAMPLE, COL_CELL_USER, COL_BOTTLE_USER, COL_USER_INFO};

// Text conversion of one workbook cell: success flag and text (empty on failure).
std::pair<bool, QString> dataPreHandle(const CellValue &value);

// The rule of one label column applied to a converted cell text: the report kind ("E", "M",
// "S", "F", or "U" for a text that a label cannot draw: DrawnText), or empty when the text
// passes. A short identifier is padded in place.
QString columnRule(int col, QString &text);

// The label values of one press of a "Generate" button. In Batch Mode every value list holds
// one entry per data row; in Single Mode exactly one.
class BarcodeData {
public:
    BarcodeData(Master *master, std::optional<QString> file_name,
                QString sheet_name = QStringLiteral("barcode_data"));
    ~BarcodeData();

    Master *master;
    std::optional<QString> file_name;
    QString sheet_name;
    QStringList cell_sample_id;
    QStringList cell_method_id;
    QStringList cell_op;
    QStringList cell_user;
    QStringList bot_sample_id;
    QStringList bot_user;
    QList<std::optional<QString>> user_info; // absent where the workbook cell is empty
    int img_count = 0;
    bool isDataValid = true;

    // Set by the batch loader.
    std::unique_ptr<ReadExcel> sheet_r;
    int row_number = 0;

    // Label i (its sheet row counted from the first data row), and its label strings.
    LabelRow labelRow(int i) const;
    QString cell_sample_info(int i) const;
    QString bottle_sample_info(int i) const;

    // Batch loader: reads the workbook, checks and pads every cell in one pass (readLabelSheet),
    // reports each finding of the label columns as a status line, column by column in batch
    // order, and takes each column's values from the pass's rows; the first column with a fault
    // ends the load. sampleColumnsChecked, when given, hears the verdict on the four sample
    // columns (B, C, D, F) once all four have been reported, before the other columns are.
    void checkValidity(const std::function<void(bool valid)> &sampleColumnsChecked = {});

    // Message for one faulty or padded cell; clears isDataValid unless the kind is "S". text: the
    // cell's text, which a "U" message names the undrawable character of.
    QString reportDataValidity(int row, int col, const QString &type, const QString &text = QString());
};
