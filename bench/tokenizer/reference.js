// The reference side of the tokenizer benchmark: the reference library's
// native build loads the tokenizer file and encodes every chunk, one after
// another. Usage: node reference.js ORACLE_FOLDER TOKENIZER_JSON CHUNKS_JSON
// Prints {"loadSeconds", "encodeSeconds", "ids"}.
"use strict";
const fs = require("fs");
const path = require("path");

async function main() {
  const [oracleDir, file, chunksPath] = process.argv.slice(2);
  const { Tokenizer } = require(path.resolve(oracleDir, "index.js"));
  const chunks = JSON.parse(fs.readFileSync(chunksPath, "utf8"));
  let t = process.hrtime.bigint();
  const tokenizer = Tokenizer.fromFile(file);
  const loadSeconds = Number(process.hrtime.bigint() - t) / 1e9;
  t = process.hrtime.bigint();
  let ids = 0;
  for (const chunk of chunks) ids += (await tokenizer.encode(chunk, null, { addSpecialTokens: false })).getLength();
  const encodeSeconds = Number(process.hrtime.bigint() - t) / 1e9;
  console.log(JSON.stringify({ loadSeconds, encodeSeconds, ids }));
}

main().catch((e) => {
  console.error(String(e));
  process.exit(1);
});
