// The layers of src/ and the one way into each folder. `npm run check:layers`
// runs it; `make test` fails on any of these.
//
//   kit        imports nothing of the application
//   core       imports kit and host
//   workspace  imports core and kit
//   features   (trading, charting, bots, assistant, simulator) import core, kit,
//              host and each other's public index
//   app        the composition root: the only folder that imports features
//
// No module reaches itself again through what it imports at run time: a
// circle between features (or inside one) leaves one side half-initialised
// depending on which is loaded first. Imports of types only are erased, so
// they may close a circle.
//
// Between folders an import goes through the folder's index.ts: `@/core`,
// `@/kit`, `@/host`, `@/workspace`, a feature's `@/trading` or one of its
// sub-folders' `@/trading/market`; never another folder's files.
const FEATURES = '(trading|charting|bots|assistant|simulator)'
const LAYERS = '(host|kit|core|workspace|app)'

module.exports = {
  forbidden: [
    {
      name: 'kit-stands-alone',
      comment: 'The kit is the design system: it knows nothing of the application.',
      severity: 'error',
      from: { path: '^src/kit/' },
      to: { path: [`^src/(host|core|workspace|app)/`, `^src/${FEATURES}/`] },
    },
    {
      name: 'host-stands-alone',
      comment: 'The page side of the host wraps the host only.',
      severity: 'error',
      from: { path: '^src/host/' },
      to: { path: [`^src/(kit|core|workspace|app)/`, `^src/${FEATURES}/`] },
    },
    {
      name: 'core-below-workspace',
      comment: 'Core imports kit and host only.',
      severity: 'error',
      from: { path: '^src/core/' },
      to: { path: [`^src/(workspace|app)/`, `^src/${FEATURES}/`] },
    },
    {
      name: 'workspace-over-core-and-kit',
      comment: 'The workspace imports core and kit; it reaches features only through what the app hands it.',
      severity: 'error',
      from: { path: '^src/workspace/' },
      to: { path: [`^src/(host|app)/`, `^src/${FEATURES}/`] },
    },
    {
      name: 'features-below-app',
      comment: 'A feature imports core, kit, host and other features; never the workspace or the app.',
      severity: 'error',
      from: { path: `^src/${FEATURES}/` },
      to: { path: `^src/(workspace|app)/` },
    },
    {
      name: 'only-app-imports-features',
      comment: 'Features are composed by src/app alone.',
      severity: 'error',
      from: { path: '^src/', pathNot: [`^src/${FEATURES}/`, '^src/app/'] },
      to: { path: `^src/${FEATURES}/` },
    },
    {
      name: 'layer-index-only',
      comment: 'From outside a layer, import its index.ts only.',
      severity: 'error',
      from: { path: '^src/([^/]+)/' },
      to: { path: `^src/${LAYERS}/`, pathNot: ['^src/$1/', `^src/${LAYERS}/index\\.ts$`] },
    },
    {
      name: 'layer-index-only-from-root',
      comment: 'Files at the top of src/ import a layer through its index.ts too.',
      severity: 'error',
      from: { path: '^src/[^/]+$' },
      to: { path: `^src/${LAYERS}/`, pathNot: `^src/${LAYERS}/index\\.ts$` },
    },
    {
      name: 'feature-index-only',
      comment: "From outside a feature's folder, import the folder's index.ts only.",
      severity: 'error',
      from: { path: `^(src/${FEATURES}/[^/]+)/` },
      to: { path: `^src/${FEATURES}/[^/]+/`, pathNot: ['^$1/', `^src/${FEATURES}/[^/]+/index\\.ts$`] },
    },
    {
      name: 'feature-index-only-from-outside',
      comment: "Outside a feature, import the feature's index.ts or one of its folders' index.ts.",
      severity: 'error',
      from: { path: '^src/', pathNot: `^src/${FEATURES}/` },
      to: { path: `^src/${FEATURES}/`, pathNot: [`^src/${FEATURES}/index\\.ts$`, `^src/${FEATURES}/[^/]+/index\\.ts$`] },
    },
    {
      name: 'feature-root-index-only',
      comment: "Files at a feature's top import its folders through their index.ts.",
      severity: 'error',
      from: { path: `^src/${FEATURES}/[^/]+$` },
      to: { path: `^src/${FEATURES}/[^/]+/`, pathNot: `^src/${FEATURES}/[^/]+/index\\.ts$` },
    },
    {
      name: 'no-circular',
      comment: 'A run-time import circle initialises its modules in an order that depends on who loads first.',
      severity: 'error',
      from: { path: '^src/' },
      to: { circular: true, viaOnly: { dependencyTypesNot: ['type-only'] } },
    },
    {
      name: 'resolvable',
      comment: 'An import the check cannot resolve would slip past every rule above.',
      severity: 'error',
      from: { path: '^src/' },
      // virtual:monaco-files is the build's list of the code editor's files and digests;
      // virtual:bot-sdk-declarations the bot SDK's declarations printed at build time.
      to: { couldNotResolve: true, pathNot: '^(vite/client|virtual:monaco-files|virtual:bot-sdk-declarations)$' },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    exclude: { path: '^(node_modules|dist)/' },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.app.json' },
    enhancedResolveOptions: {
      exportsFields: ['exports'],
      conditionNames: ['import', 'require', 'node', 'default', 'types'],
      extensions: ['.ts', '.js', '.vue', '.json', '.d.ts'],
      mainFields: ['module', 'main', 'types', 'typings'],
    },
    reporterOptions: { text: { highlightFocused: true } },
  },
}
