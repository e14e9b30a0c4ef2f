/* A C host: the identity entry points, preparation and one request. */
#include <stdio.h>
#include <string.h>

#include <velmar/velmar.h>

/* Checks identity, preparation, an empty report and one request in turn; the first failure prints
   to stderr and exits with 1. */
int main(void) {
  /* Static storage starts zeroed, so the failure message below prints an empty string if nothing
     was written. */
  static char buffer[65536];
  const PluginInfo info = Info();
  const char request[] =
      "{\"Group\":\"EM\",\"Spell\":{\"Id\":\"S\",\"Episodes\":[{\"Id\":\"E\",\"Age\":\"71\","
      "\"AEPatGroup\":\"60\",\"Invest\":[\"14\"],\"Treat\":[\"03\"]}]}}";
  int32_t length;
  if (GetVersion() != 11 || CS_VersionMjr() != 1 || strcmp(CS_PluginName(), "Velmar") != 0 ||
      info.version != 1 || GetPlugin() == NULL) {
    fprintf(stderr, "c_host: unexpected identity\n");
    return 1;
  }
  if (!CS_Prepare(VELMAR_REFERENCE_DIR)) {
    fprintf(stderr, "c_host: CS_Prepare failed: %s\n", VelmarPrepareError());
    return 1;
  }
  /* Preparation can succeed and still report findings, so the report is checked separately. */
  if (VelmarPrepareReport()[0] != '\0') {
    fprintf(stderr, "c_host: the sample set should lack nothing: %s", VelmarPrepareReport());
    return 1;
  }
  length = CS_Process(0, request, buffer, sizeof(buffer));
  if (length <= 0 || strstr(buffer, "\"HRG\"") == NULL) {
    fprintf(stderr, "c_host: no grouping: %s\n", buffer);
    return 1;
  }
  printf("%s\n", buffer);
  return 0;
}
