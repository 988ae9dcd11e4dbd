#pragma once

#include "core/LabelFields.h"

#include <QString>

// The words of the workbook check's cell findings, and the link between a finding's rule and
// the batch loader's report kind ("E", "F", "M", "S", "U").

// "empty", "format", "too-long", "auto-completed", "undrawable"; "unknown" for another kind.
QString ruleOfKind(const QString &kind);

// The report kind of a cell finding's rule ("unreadable" is an "F"); empty for a rule about
// anything but one cell's value.
QString kindOfRule(const QString &rule);

// A value in double quotes, with line breaks, tabs, other control characters and lone surrogates
// written out, so that every finding stays on one line and an invisible character becomes visible.
QString quoted(const QString &text);

// The rule a cell of a label column breaks, in words, from the report kind and the value before
// and after the column's rule.
QString ruleText(const LabelFieldRule &rule, const QString &kind, const QString &asRead, const QString &after);
