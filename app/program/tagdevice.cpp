// tarnowell-tagdevice: marks a removable medium as a photo frame (see the README).
#include "app/options/TagDevice.h"

int main(int argc, char** argv) { return app::TagDeviceMain(argc, argv); }
