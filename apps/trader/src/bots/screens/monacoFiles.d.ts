// The build's list of the code editor's files with their SHA-256 digests.
declare module 'virtual:monaco-files' {
  const files: import('./monacoLoader').MonacoManifest
  export default files
}
