// Runs the recipes of examples/recipes on many profiles for tests/test_proof.py, one profile
// at a time, each on the probe's loopback page.
//
//   node recipe_runner.js puppeteer|playwright
//
// Standard input brings one JSON line per profile: {profile, page, scripts, probe, newPage,
// selfNavigation, navigation}.  For each the runner opens `page` with the profile through the
// recipe (a browser of its own per profile for Puppeteer, whose recipe holds one profile per
// browser; a context of one browser for Playwright), runs each of `scripts` in it (they open
// the popups) and prints {"page": what `probe` read there}.  At the line "next" it opens
// `newPage` in a second page of the same browser or context, has the first page navigate
// itself to `selfNavigation` and prints {"selfNavigating": true}; at "navigate" it navigates
// the first page to `navigation` and prints {"navigated": true}; at "close" it closes the
// browser or context and prints {"closed": true, "problems": [...]}.  An error ends the runner with status 1
// and its message on standard error.
'use strict';
const path = require('path');
const readline = require('readline');

const RECIPES = path.join(__dirname, '..', 'examples', 'recipes');
const EXECUTABLE = process.env.GUISE_BROWSER || '/usr/bin/chromium';
const ARGS = ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run'];

const lines = readline.createInterface({input: process.stdin});
const queue = [];
let waiting = null;
lines.on('line', line => { if (waiting) { const w = waiting; waiting = null; w(line); } else queue.push(line); });
lines.on('close', () => { if (waiting) waiting(null); });
const nextLine = () => queue.length ? Promise.resolve(queue.shift())
                                    : new Promise(resolve => { waiting = resolve; });
const say = value => process.stdout.write(JSON.stringify(value) + '\n');

async function expect(word) {
  const line = await nextLine();
  if (line !== word) throw new Error(`expected "${word}", got ${JSON.stringify(line)}`);
}

// Puppeteer: a browser per profile, as the recipe's launch() makes it.
async function puppeteerRun(job) {
  const {launch} = require(path.join(RECIPES, 'puppeteer.js'));
  const {browser, problems} = await launch(job.profile, EXECUTABLE);
  try {
    return await drive(job, () => browser.newPage(), problems);
  } finally {
    await browser.close();
  }
}

// Playwright: one browser, a context per profile, as the recipe's applyProfile() makes it.
let playwrightBrowser = null;
async function playwrightRun(job) {
  const {chromium} = require('playwright-core');
  const {applyProfile} = require(path.join(RECIPES, 'playwright.js'));
  if (!playwrightBrowser)
    playwrightBrowser = await chromium.launch({executablePath: EXECUTABLE, headless: true, args: ARGS});
  const {context, ready} = await applyProfile(playwrightBrowser, job.profile);
  try {
    return await drive(job, async () => { const page = await context.newPage(); await ready(page); return page; }, []);
  } finally {
    await context.close();
  }
}

async function drive(job, newPage, problems) {
  const page = await newPage();
  await page.goto(job.page);
  for (const script of job.scripts) await page.evaluate(script);
  say({page: await page.evaluate(job.probe)});
  await expect('next');
  const second = await newPage();
  await second.goto(job.newPage);
  // The page navigates itself, as a link does (after the evaluation has returned).
  await page.evaluate(url => { setTimeout(() => { location.href = url; }, 0); }, job.selfNavigation);
  say({selfNavigating: true});
  await expect('navigate');
  await page.goto(job.navigation);
  say({navigated: true});
  await expect('close');
  return problems;
}

async function main() {
  const run = {puppeteer: puppeteerRun, playwright: playwrightRun}[process.argv[2]];
  if (!run) throw new Error('usage: node recipe_runner.js puppeteer|playwright');
  try {
    for (let line = await nextLine(); line !== null; line = await nextLine()) {
      const problems = await run(JSON.parse(line));
      say({closed: true, problems});
    }
  } finally {
    if (playwrightBrowser) await playwrightBrowser.close();
  }
}

main().catch(e => { console.error(e.stack || e.message || String(e)); process.exit(1); });
