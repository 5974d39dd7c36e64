// Shared by the browser tests: a command called from inside the page, the way
// the web UI calls it (same origin, the page's cookie); a failure throws.
export async function command(page, name, args = {}) {
  const { status, body } = await page.evaluate(
    async ([name, args]) => {
      const response = await fetch("/ipc/" + name, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      return { status: response.status, body: await response.json() };
    },
    [name, args],
  );
  if (status !== 200) throw new Error(`${name} failed: ${JSON.stringify(body)}`);
  return body;
}
