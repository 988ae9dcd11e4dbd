// The result of a file operation: ok, a value, or a failure that always says why.
#include "core/Result.h"

#include <gtest/gtest.h>

namespace {

// A failure made without a reason, or a Result made from a status that is ok (which leaves no
// value to give), still fails with words for the status log.
TEST(Result, AFailureAlwaysHasAReason)
{
    const struct {
        const char *name;
        Status status;
        bool ok;
        QString reason;
    } cases[] = {
        {"ok", Status(), true, QString()},
        {"with reason", Status::failure(QStringLiteral("No space left on device")), false, "No space left on device"},
        {"without reason", Status::failure(QString()), false, "Unknown error"},
        {"result of an ok status", Result<int>(Status()).status(), false, "Unknown error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status.ok(), c.ok);
        EXPECT_EQ(bool(c.status), c.ok);
        EXPECT_EQ(c.status.reason(), c.reason);
    }
}

TEST(Result, HoldsItsValueOrTheReason)
{
    const Result<QString> placed(QStringLiteral("/out/plates-2.pdf"));
    ASSERT_TRUE(placed.ok());
    EXPECT_EQ(placed.value(), "/out/plates-2.pdf");
    EXPECT_EQ(placed.reason(), QString());

    const Result<QString> failed = Result<QString>::failure(QStringLiteral("it is missing"));
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(bool(failed));
    EXPECT_EQ(failed.reason(), "it is missing");
    EXPECT_EQ(failed.status().reason(), "it is missing") << "handed on as a status";
}

} // namespace
