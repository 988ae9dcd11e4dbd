#include "data/barcodeData.h"

BarcodeData::BarcodeData(Master *master, std::optional<QString> file_name, QString sheet_name)
    : master(master), file_name(std::move(file_name)), sheet_name(std::move(sheet_name))
{
}

BarcodeData::~BarcodeData() = default;

QString BarcodeData::cell_sample_info(int i) const
{
    return cell_sample_id.value(i) + cell_method_id.value(i) + cell_op.value(i) + cell_user.value(i);
}

QString BarcodeData::bottle_sample_info(int i) const
{
    return bot_sample_id.value(i) + bot_user.value(i);
}
