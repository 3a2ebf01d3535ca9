#include "forms/FormEngine.h"
#include "forms/KeyReader.h"

void IO_Startup() {}
void KeyReaderStartup() {}
