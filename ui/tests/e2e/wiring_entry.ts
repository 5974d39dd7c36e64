// The export's own request builder and job runner, as a page script for the
// browser tests: what the Export dialog calls, without the dialog.
export { build_export_request } from "../../src/export/request";
export { run_export_job } from "../../src/export/jobs";
