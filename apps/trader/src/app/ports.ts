import { computed } from 'vue'
import { getAppVersion } from '@/core'
import { useBrokerWebSocket, useSpreadsStore } from '@/trading'
import { useBots, useBotsStore, WebRequestPolicy } from '@/bots'
import type { BotsView, WorkspacePorts } from '@/workspace'

// The rail's bots flyout reads the bots store and refreshes it from the library.
function botsView(): BotsView {
  const store = useBotsStore()
  const { refreshList } = useBots()
  return {
    bots: computed(() => store.bots),
    runningCount: computed(() => store.runningCount),
    getBotStatus: (id) => store.getBotStatus(id),
    refreshList,
  }
}

/** What the workspace reads of the features in this window. */
export const windowPorts: WorkspacePorts = {
  connection: () => useBrokerWebSocket(),
  topics: () => useBrokerWebSocket(),
  loadSpreads: async () => {
    await useSpreadsStore().loadSpreads()
  },
  appVersion: getAppVersion,
  bots: botsView,
  webRequestPolicy: () => WebRequestPolicy,
}
