// Where the register is: the URL's precedence, its forms, and the URLs refused.

#include "register/RegisterTarget.h"

#include <gtest/gtest.h>

TEST(RegisterUrl, OptionBeforeEnvironmentBeforeSettings)
{
    const struct {
        const char *option, *environment, *settings, *chosen;
    } cases[] = {
        {"postgresql:///a", "postgresql:///b", "postgresql:///c", "postgresql:///a"},
        {"", "postgresql:///b", "postgresql:///c", "postgresql:///b"},
        {"", " ", "postgresql:///c", "postgresql:///c"},
        {"", "", "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(chooseRegisterUrl(QLatin1String(c.option), QLatin1String(c.environment), QLatin1String(c.settings)),
                  QLatin1String(c.chosen));
}

TEST(RegisterUrl, FormsGiveTheirParts)
{
    const Result<RegisterTarget> plain = parseRegisterUrl(QString(), QStringLiteral("/work"));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.value().engine, RegisterEngine::Sqlite);
    EXPECT_EQ(plain.value().sqlitePath, QStringLiteral("/work/labels.sqlite"));

    const Result<RegisterTarget> file = parseRegisterUrl(QStringLiteral("sqlite:shared/lab.sqlite"), QStringLiteral("/work"));
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.value().sqlitePath, QStringLiteral("/work/shared/lab.sqlite"));

    const Result<RegisterTarget> tcp = parseRegisterUrl(QStringLiteral("postgresql://lab@db.example:5433/labels?sslmode=require"), {});
    ASSERT_TRUE(tcp.ok()) << tcp.reason().toStdString();
    EXPECT_EQ(tcp.value().engine, RegisterEngine::Postgres);
    EXPECT_EQ(tcp.value().user, QStringLiteral("lab"));
    EXPECT_EQ(tcp.value().host, QStringLiteral("db.example"));
    EXPECT_EQ(tcp.value().port, 5433);
    EXPECT_EQ(tcp.value().database, QStringLiteral("labels"));
    EXPECT_EQ(tcp.value().options, QStringList{QStringLiteral("sslmode=require")});

    const Result<RegisterTarget> socket = parseRegisterUrl(QStringLiteral("postgresql:///labels?host=/run/postgresql&user=lab"), {});
    ASSERT_TRUE(socket.ok()) << socket.reason().toStdString();
    EXPECT_EQ(socket.value().host, QStringLiteral("/run/postgresql"));
    EXPECT_EQ(socket.value().user, QStringLiteral("lab"));
    EXPECT_EQ(socket.value().database, QStringLiteral("labels"));
    EXPECT_EQ(socket.value().port, -1);
}

TEST(RegisterUrl, RefusedUrlsAreNamedWithoutTheirPassword)
{
    const struct {
        const char *url;
        const char *words;
    } cases[] = {
        {"postgresql://lab:s3cret@db.example/labels", "password"},
        {"postgresql:///labels?user=lab&password=s3cret", "password"},
        {"mysql://lab@db.example/labels", "mysql://lab@db.example/labels"},
        {"postgresql:///labels?options=-c%20x=y", "options"},
        {"postgresql:///labels?sslmode=require%20host=evil", "sslmode"},
        {"postgresql://db.example", "no database"},
        {"postgresql:///labels?port=abc", "port"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        const Result<RegisterTarget> target = parseRegisterUrl(QLatin1String(c.url), QStringLiteral("/work"));
        ASSERT_FALSE(target.ok());
        EXPECT_TRUE(target.reason().contains(QLatin1String(c.words))) << target.reason().toStdString();
        EXPECT_FALSE(target.reason().contains(QLatin1String("s3cret"))) << target.reason().toStdString();
    }
}
