#include <cstdio>

int main(int argc, char** argv)
{
    std::puts("bvslicer-dlp: not ready");
    return 255;
}
