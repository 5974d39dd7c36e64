// The job client as a page script for the browser test.
export { invoke_command } from "../../src/app/bridge";
export { run_job } from "../../src/app/jobs";
