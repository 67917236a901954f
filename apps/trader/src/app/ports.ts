import { ref } from 'vue'
import { appVersion, isInHost } from '@/host'
import { useBrokerWebSocket, useSpreadsStore } from '@/trading'
import type { BotsView, WorkspacePorts } from '@/workspace'
import { version as builtVersion } from '../../package.json'

// Until the bot library lands the rail's bots flyout lists none.
const noBots = (): BotsView => ({ bots: ref([]), runningCount: ref(0), getBotStatus: () => 'idle', refreshList: () => undefined })

/** What the workspace reads of the features in this window. */
export const windowPorts: WorkspacePorts = {
  connection: () => useBrokerWebSocket(),
  topics: () => useBrokerWebSocket(),
  loadSpreads: async () => {
    await useSpreadsStore().loadSpreads()
  },
  // The host's version inside it, the build's own in a plain browser.
  appVersion: () => (isInHost() ? appVersion() : Promise.resolve(builtVersion)),
  bots: noBots,
}
