// deliver_file SOURCE DESTINATION: one delivery as the program makes it (moveReplacing), in a
// process of its own so that a test can kill it part way. Prints "delivering" on standard
// output just before it begins. Exit status 0 delivered, 1 not (the reason on standard error),
// 2 usage error.
#include "flows/Delivery.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: deliver_file SOURCE DESTINATION\n", stderr);
        return 2;
    }
    std::puts("delivering");
    std::fflush(stdout);
    const Status moved = moveReplacing(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    if (moved)
        return 0;
    std::fprintf(stderr, "%s\n", qUtf8Printable(moved.reason()));
    return 1;
}
