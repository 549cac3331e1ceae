// An application library without the entry the launcher looks for.
extern "C" __attribute__((visibility("default"))) int kaNotMain()
{
    return 0;
}
