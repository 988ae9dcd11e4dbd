/*
 * Declares the options that carry a label's values and collects those values, walking the table
 * kLabelFields so that options, checks and results stay in step. keepRawArguments must run before
 * invalidUtf8ValueError, which needs the bytes that decoding loses. After parsing, givenValues
 * takes what the command line holds, fieldsNotGiven lists the gaps, and takeRemembered fills them
 * from the settings.
 */
#include "SingleValueOptions.h"

#include "bin/settings.h"

#include <QByteArray>

#include <cstdio>

namespace {

QString optionName(const LabelFieldRule &rule)
{
    return QStringLiteral("--") + QString::fromLatin1(rule.option);
}

// A value on one line of standard error, in double quotes.
QString quotedValue(QString value)
{
    // Backslashes are doubled first; done later, this would also double the ones added for quotes
    // and line breaks.
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    value.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// The one list that keepRawArguments fills and invalidUtf8ValueError reads.
QList<QByteArray> &rawArguments()
{
    static QList<QByteArray> arguments;
    return arguments;
}

bool isUtf8(const QByteArray &bytes)
{
    // The byte FF, for example, comes back as the three bytes EF BF BD, so the comparison fails.
    return QString::fromUtf8(bytes).toUtf8() == bytes; // anything else decodes to U+FFFD
}

// Whether the raw argument at index gives the value to the option: "--name=value", or "--name"
// (or "-name") followed by it.
bool givesValue(const QList<QByteArray> &raw, int index, const QString &name, const QString &value)
{
    const QString argument = QString::fromUtf8(raw[index]);
    if (argument == QStringLiteral("--") + name + QLatin1Char('=') + value
        || argument == QStringLiteral("-") + name + QLatin1Char('=') + value)
        return true;
    // The first argument has none before it that could name the option.
    if (argument != value || index == 0)
        return false;
    const QString before = QString::fromUtf8(raw[index - 1]);
    return before == QStringLiteral("--") + name || before == QStringLiteral("-") + name;
}

} // namespace

// Copies the bytes, replacing those of an earlier call.
void keepRawArguments(int argc, const char *const *argv)
{
    rawArguments().clear();
    for (int i = 0; i < argc; ++i)
        rawArguments() << QByteArray(argv[i]);
}

// Looks for the option behind each undecodable argument and names the first one found. An argument
// that gives no label value, such as a file name, is passed over. For an option given twice,
// value() is the last one, so that is the one compared.
QString invalidUtf8ValueError(const QCommandLineParser &parser)
{
    const QList<QByteArray> &raw = rawArguments();
    for (int i = 0; i < raw.size(); ++i) {
        if (isUtf8(raw[i]))
            continue;
        for (const LabelFieldRule &rule : kLabelFields) {
            const QString name = QString::fromLatin1(rule.option);
            if (parser.isSet(name) && givesValue(raw, i, name, parser.value(name)))
                return optionName(rule) + QStringLiteral(" is not valid UTF-8 text");
        }
    }
    return QString();
}

QCommandLineOption rememberedOption()
{
    return {QStringLiteral("remembered"), QStringLiteral("Take the values not given from the settings file.")};
}

QCommandLineOption rememberOption()
{
    return {QStringLiteral("remember"), QStringLiteral("Store the seven values in the settings file.")};
}

void addValueOptions(QCommandLineParser &parser)
{
    parser.addOption(rememberedOption());
    parser.addOption(rememberOption());
    for (const LabelFieldRule &rule : kLabelFields)
        parser.addOption({QString::fromLatin1(rule.option), QStringLiteral("Label value."), QStringLiteral("V")});
}

// An option given with an empty value counts as given, so it is not filled from the settings.
QList<LabelField> fieldsNotGiven(const QCommandLineParser &parser)
{
    QList<LabelField> fields;
    for (const LabelFieldRule &rule : kLabelFields) {
        if (!parser.isSet(QString::fromLatin1(rule.option)))
            fields << rule.field;
    }
    return fields;
}

QString optionNames(const QList<LabelField> &fields)
{
    QStringList names;
    for (const LabelField field : fields)
        names << optionName(labelField(field));
    return names.join(QStringLiteral(", "));
}

// Fields not given come out empty here.
SingleValues givenValues(const QCommandLineParser &parser)
{
    SingleValues values;
    for (const LabelFieldRule &rule : kLabelFields)
        values[rule.field] = parser.value(QString::fromLatin1(rule.option));
    return values;
}

// Fills only the listed fields, so values from the command line are kept. Returns false, with
// values unchanged, when the settings could not be read.
bool takeRemembered(const Settings &settings, const QList<LabelField> &fields, SingleValues &values)
{
    // With nothing to fill, unreadable settings do not matter.
    if (fields.isEmpty())
        return true;
    if (!settings.readError().isEmpty()) {
        std::fprintf(stderr, "orvela-cli: %s; no value of %s is taken from it\n", qUtf8Printable(settings.readError()),
                     qUtf8Printable(optionNames(fields)));
        return false;
    }
    for (const LabelField field : fields) {
        values[field] = settings.labelValue(field);
        // Says for each value whether the file held it or a default stepped in, as the label will
        // carry it either way.
        const char *from = settings.fileHolds(field) ? "remembered in Orvela_Tessaroon.ini"
                                                     : "the default: Orvela_Tessaroon.ini does not hold it";
        std::fprintf(stderr, "orvela-cli: %s %s (%s)\n", qUtf8Printable(optionName(labelField(field))),
                     qUtf8Printable(quotedValue(values[field])), from);
    }
    std::fflush(stderr);
    return true;
}
