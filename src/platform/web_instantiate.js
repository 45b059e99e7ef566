// Runs inside the module, before its start: the page instantiates the
// module's bytes (inlined, -sSINGLE_FILE) itself, decoded here, where the
// runtime would fetch them from their data: address; the page's policy lets
// it fetch nothing.
Module["instantiateWasm"] = (Imports, Receive) => {
  Module["page"]["instantiate"](getBinary(wasmBinaryFile), Imports, Receive).catch(readyPromiseReject);
  return {};
};
