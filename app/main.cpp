#include <cstdio>

int main()
{
    std::puts("NAS Setup Wizard: the wizard window is not built yet; this build holds the unit protocol and the firmware upload client only.");
    return 0;
}
