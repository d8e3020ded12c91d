// Records the client calls the Node Playwright recipe makes for each profile, on a stand-in
// browser: a context with its options, a page, the page's DevTools session and what is sent
// on it.  Standard input: a JSON list of profiles; standard output: a JSON list of call lists.
'use strict';
const path = require('path');
const {applyProfile} = require(path.join(__dirname, '..', 'examples', 'recipes', 'playwright.js'));

function standIn(calls) {
  let pages = 0;
  return {
    async newContext(options) {
      calls.push(['newContext', options]);
      const listeners = [];
      const context = {
        on(event, listener) { if (event === 'page') listeners.push(listener); },
        async newPage() {
          const page = {id: ++pages, context: () => context};
          calls.push(['newPage', page.id]);
          for (const listener of listeners) listener(page);
          return page;
        },
        async newCDPSession(page) {
          calls.push(['newCDPSession', page.id]);
          return {async send(method, params) { calls.push(['send', page.id, method, params]); }};
        },
      };
      return context;
    },
  };
}

async function main() {
  let input = '';
  for await (const chunk of process.stdin) input += chunk;
  const out = [];
  for (const profile of JSON.parse(input)) {
    const calls = [];
    const {context, ready} = await applyProfile(standIn(calls), profile);
    await ready(await context.newPage());
    out.push(calls);
  }
  process.stdout.write(JSON.stringify(out));
}

main().catch(e => { console.error(e.stack || String(e)); process.exit(1); });
