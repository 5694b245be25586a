#include <cstdio>

int main()
{
    std::fputs("varnolt-cli: not built yet\n", stderr);
    return 64;
}
