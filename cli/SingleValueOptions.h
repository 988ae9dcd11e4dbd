#pragma once

#include "core/LabelFields.h"
#include "flows/SingleLabel.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

class Settings;

// The label values of orvela-cli single: the seven value options, every one of them needed
// unless --remembered takes those not given from the settings file; --remember stores the
// seven there afterwards.
QCommandLineOption rememberedOption();
QCommandLineOption rememberOption();

// Adds the seven value options, --remembered and --remember.
void addValueOptions(QCommandLineParser &parser);

// The label fields whose value options the command line does not give, in field order.
QList<LabelField> fieldsNotGiven(const QCommandLineParser &parser);

// "--cell-op, --user-info".
QString optionNames(const QList<LabelField> &fields);

// The arguments as the command line gave them, bytes and all (main keeps them before the toolkit
// decodes them, which turns bytes that are not UTF-8 into U+FFFD).
void keepRawArguments(int argc, const char *const *argv);

// A usage error for the first value option whose value is not valid UTF-8 ("--user-info is not
// valid UTF-8 text"), or empty. Such a value would be drawn with U+FFFD in place of its bytes.
QString invalidUtf8ValueError(const QCommandLineParser &parser);

// The values the command line gives; empty texts for those it does not.
SingleValues givenValues(const QCommandLineParser &parser);

// --remembered: the values of fields come from the settings, each named on standard error with
// where it came from. False, said on standard error, when the settings file exists but cannot be
// read: a label is never made of defaults put in the place of values that file may hold.
bool takeRemembered(const Settings &settings, const QList<LabelField> &fields, SingleValues &values);
