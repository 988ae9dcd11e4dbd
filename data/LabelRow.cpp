/*
 * Joins a row's values without separators into its label strings, and wraps a single label's
 * values as a row.
 */
#include "data/LabelRow.h"

LabelRow LabelRow::single(const LabelValues &values)
{
    LabelRow row;
    row.values = values;
    row.hasUserInfo = true;
    return row;
}

QString LabelRow::cellInfo() const
{
    return values[LabelField::CellSampleId] + values[LabelField::CellMethodId] + values[LabelField::CellOp]
           + values[LabelField::CellUser];
}

QString LabelRow::bottleInfo() const
{
    return values[LabelField::BotSampleId] + values[LabelField::BotUser];
}

std::optional<QString> LabelRow::userInfo() const
{
    // Present but empty text still counts: a single label returns an empty string, not nullopt.
    return hasUserInfo ? std::optional<QString>(values[LabelField::UserInfo]) : std::nullopt;
}
