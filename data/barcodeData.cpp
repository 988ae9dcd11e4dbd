/*
 * Gathers entry i of the separate column lists into one LabelRow; both label strings are built
 * through that row, so the joining rule stays in LabelRow.
 */
#include "data/barcodeData.h"

BarcodeData::BarcodeData(Master *master, std::optional<QString> file_name, QString sheet_name)
    : master(master), file_name(std::move(file_name)), sheet_name(std::move(sheet_name))
{
}

BarcodeData::~BarcodeData() = default;

LabelRow BarcodeData::labelRow(int i) const
{
    LabelRow row;
    row.sheetRow = i + ROW_START + 1;
    // value(i) gives an empty string past a list's end, so columns not yet filled read as empty.
    row.values[LabelField::CellSampleId] = cell_sample_id.value(i);
    row.values[LabelField::CellMethodId] = cell_method_id.value(i);
    row.values[LabelField::CellOp] = cell_op.value(i);
    row.values[LabelField::CellUser] = cell_user.value(i);
    row.values[LabelField::BotSampleId] = bot_sample_id.value(i);
    row.values[LabelField::BotUser] = bot_user.value(i);
    // Past the end this is nullopt, hence no user line.
    const std::optional<QString> userInfo = user_info.value(i);
    row.hasUserInfo = userInfo.has_value();
    row.values[LabelField::UserInfo] = userInfo.value_or(QString());
    return row;
}

QString BarcodeData::cell_sample_info(int i) const
{
    return labelRow(i).cellInfo();
}

QString BarcodeData::bottle_sample_info(int i) const
{
    return labelRow(i).bottleInfo();
}
