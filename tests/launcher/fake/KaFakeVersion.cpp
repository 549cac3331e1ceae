// A library the fake application links from bin/; built once per version.
extern "C" __attribute__((visibility("default"))) const char* kaFakeVersion()
{
    return KA_FAKE_VERSION;
}
