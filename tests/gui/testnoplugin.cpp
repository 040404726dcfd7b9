// A shared object for the widget tests, "noplugin", that is no Qt plug-in.
extern "C" __attribute__((visibility("default"))) int marlinTestNoPlugin()
{
    return 1;
}
