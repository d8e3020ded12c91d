// Recipe: a Guise browser profile in a Playwright browser context.
//
//   npm install --save-exact playwright-core@1.66.0   (PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1)
//   python -m Guise iphone --seed 7 --format profile > profile.json
//   node playwright.js profile.json https://example.org/
//
// The context options carry what Playwright applies to every page, frame and worker itself:
// the viewport, screen, scale factor, mobile layout, touch, locale and time zone.  What the
// options cannot say -- navigator.platform, the whole language list, the profile's own
// client-hint metadata and the number of touch points -- goes to each page over a DevTools
// session of its own, and only that: a second locale override on a page would be refused
// ("Another locale override is already in effect").  No userAgent option: with one,
// Playwright would send client hints of its own making (Chromium's brands, and hints for an
// iPhone, which sends none).
//
// What this does not reach is in docs/recipes.md: a page's session comes from
// context.on('page'), after a popup has run its first document, and frames from another
// site and workers keep what the options give them.  Holding the profile in those too takes
// a second DevTools client attached before each target starts, which needs a debugging port
// that every local process can reach.
'use strict';
const fs = require('fs');
const {chromium} = require('playwright-core');

// The context options of a profile (the CLI's `--format profile` JSON).
function contextOptions(p) {
  return {
    viewport: p.viewport, screen: p.screen, deviceScaleFactor: p.device_scale_factor,
    isMobile: p.mobile, hasTouch: p.touch, locale: p.locale, timezoneId: p.timezone,
    // The locale option alone makes the Accept-Language of every request the bare locale.
    extraHTTPHeaders: {'Accept-Language': p.accept_language},
  };
}

// The commands a page's own session sends: what the options leave out.
function pageCommands(p) {
  const agent = {userAgent: p.user_agent, acceptLanguage: p.languages.join(','), platform: p.platform};
  // An iPhone profile has no metadata: leave the key out (null is refused).
  if (p.user_agent_metadata) agent.userAgentMetadata = p.user_agent_metadata;
  return [
    ['Emulation.setUserAgentOverride', agent],
    // Chromium takes 1 to 16 touch points only; with touch off (a desktop) the page reports none.
    ['Emulation.setTouchEmulationEnabled',
     p.touch ? {enabled: true, maxTouchPoints: p.max_touch_points} : {enabled: false}],
  ];
}

async function applyToPage(page, profile) {
  const session = await page.context().newCDPSession(page);
  for (const [method, params] of pageCommands(profile)) await session.send(method, params);
}

// A new context of `browser` that holds the profile.  `ready(page)` resolves once a page of
// the context has its own commands: await it for a page you open before navigating it.
async function applyProfile(browser, profile) {
  const context = await browser.newContext(contextOptions(profile));
  const pending = new WeakMap();
  context.on('page', page => {
    const applied = applyToPage(page, profile);
    applied.catch(() => {});   // a page closed before its session opened; ready() reports it
    pending.set(page, applied);
  });
  const ready = page => pending.get(page) || Promise.reject(new Error('not a page of this context'));
  return {context, ready};
}

// node playwright.js PROFILE.json URL: opens URL with the profile, prints what the page sees,
// and keeps the browser open until standard input ends (Ctrl-D), then closes it.
async function main() {
  const [profilePath, url] = process.argv.slice(2);
  if (!profilePath || !url) throw new Error('usage: node playwright.js PROFILE.json URL');
  const profile = JSON.parse(fs.readFileSync(profilePath, 'utf8'));
  const browser = await chromium.launch({
    executablePath: process.env.GUISE_BROWSER || '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run'],
  });
  try {
    const {context, ready} = await applyProfile(browser, profile);
    const page = await context.newPage();
    await ready(page);
    await page.goto(url);
    const seen = await page.evaluate(() => ({
      userAgent: navigator.userAgent, platform: navigator.platform,
      languages: navigator.languages, timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone,
    })).catch(e => ({error: e.message}));   // the page may have navigated on by now
    console.log(JSON.stringify(seen));
    process.stdin.resume();
    await new Promise(resolve => process.stdin.on('end', resolve));
  } finally {
    await browser.close();
  }
}

module.exports = {applyProfile, contextOptions, pageCommands};

if (require.main === module) main().catch(e => { console.error(e.message || e); process.exit(1); });
