#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fputs("tavrin: no commands yet\n", stderr);
    return 1;
}
